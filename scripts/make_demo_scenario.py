#!/usr/bin/env python3
"""Writes assets/demo/scenario.json: the demo account with about 300 dialogs in Russian.

A developer tool, not run by the build. The seed and the present moment are fixed, so the
output changes only when this script does:

    python3 scripts/make_demo_scenario.py [output]
"""

import json
import random
import sys
from datetime import date, datetime, timedelta, timezone
from pathlib import Path

SEED = 20261210
NOW = datetime(2026, 12, 10, 18, 0, tzinfo=timezone.utc)
OLDEST = NOW - timedelta(days=3 * 365)
# The file gives its dates counted back from the day it is loaded ("-7d 13:00"), each with the
# age it had on this day, so the demo looks the same whenever it is opened.
AGES_ON = date(2026, 12, 17)

ACCOUNT = {"id": 500100200, "first_name": "Анна", "last_name": "Демо", "username": "anna_demo"}
LOGIN = {"phone": "+79991234567", "code": "12345", "password": "demo"}

# What the demo spreadsheet and the tests name; ids and kinds stay as they were.
PEERS = {
    "ivan_petrov": {"id": 500100301, "kind": "user"},
    "maria_sokolova": {"id": 500100302, "kind": "user"},
    "oleg_smirnov": {"id": 500100303, "kind": "user"},
    "conf_team": {"id": -4000500, "kind": "group"},
    "conf_news": {"id": -1001000500600, "kind": "channel"},
    "old_friend": {"error": "USERNAME_NOT_OCCUPIED"},
    "svetlana_orlova": {"id": 500100304, "kind": "user"},
    "dmitry_kim": {"id": 500100305, "kind": "user"},
    "elena_vlasova": {"id": 500100306, "kind": "user"},
    "pavel_zuev": {"id": 500100307, "kind": "user"},
    "ksenia_belova": {"id": 500100308, "kind": "user"},
    "gleb_nosov": {"id": 500100309, "kind": "user"},
    "alina_kravets": {"id": 500100310, "kind": "user"},
    "viktor_lebedev": {"id": 500100311, "kind": "user"},
    "stas_egorov": {"id": 500100312, "kind": "user"},
}

# How many dialogs of each sort; the test of the demo scenario checks the same numbers.
TALKING_PEOPLE = 210
EMPTY_PEOPLE = 12
BOTS = 6
DELETED = 5
NAMELESS = 3
BASIC_GROUPS = 12  # besides conf_team, the migrated and the deactivated group
SUPERGROUPS = 20   # besides the migrated group's successor
CHANNELS = 20      # besides conf_news

EVENT_WORDS = ["korven", "korvens", "velmorfest", "velmorfests", "morfests", "корвенс", "корвэнс"]

MALE = ["Алексей", "Дмитрий", "Сергей", "Андрей", "Михаил", "Никита", "Артём", "Павел", "Егор", "Илья",
        "Кирилл", "Максим", "Роман", "Олег", "Денис", "Виктор", "Глеб", "Тимур", "Руслан", "Ярослав",
        "Константин", "Степан", "Фёдор", "Григорий", "Вадим", "Антон", "Юрий", "Борис", "Ильдар", "Марат",
        "Евгений", "Владимир", "Станислав", "Леонид", "Матвей"]
FEMALE = ["Анна", "Мария", "Елена", "Ольга", "Татьяна", "Наталья", "Екатерина", "Ирина", "Светлана", "Юлия",
          "Дарья", "Алина", "Ксения", "Полина", "Виктория", "Валерия", "Марина", "Софья", "Вероника", "Алёна",
          "Кристина", "Анастасия", "Евгения", "Диана", "Гульнара", "Эльвира", "Лилия", "Надежда", "Ангелина"]
SHORT = ["Саша", "Женя", "Макс", "Тоха", "Катя", "Маша", "Лёша", "Даша", "Настя", "Дима", "Света", "Стас"]
SURNAMES = ["Иванов", "Смирнов", "Кузнецов", "Попов", "Васильев", "Соколов", "Михайлов", "Новиков",
            "Фёдоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семёнов", "Егоров", "Павлов", "Козлов",
            "Степанов", "Николаев", "Орлов", "Андреев", "Макаров", "Никитин", "Захаров", "Зайцев",
            "Соловьёв", "Борисов", "Яковлев", "Григорьев", "Романов", "Воробьёв", "Сергеев", "Кузьмин",
            "Фролов", "Дмитриев", "Королёв", "Гусев", "Киселёв", "Ильин", "Максимов", "Поляков", "Сорокин",
            "Виноградов", "Ковалёв", "Белов", "Медведев", "Антонов", "Тарасов", "Жуков", "Баранов",
            "Комаров", "Давыдов", "Беляев", "Богданов", "Осипов", "Сидоров", "Титов", "Марков", "Миронов",
            "Крылов", "Куликов", "Карпов", "Мельников", "Денисов", "Тихонов", "Казаков", "Данилов",
            "Фомин", "Чернов", "Абрамов", "Мартынов", "Щербаков", "Назаров", "Калинин", "Быков", "Маслов",
            "Лазарев", "Воронин", "Климов", "Голубев", "Кудрявцев", "Наумов", "Журавлёв", "Соболев",
            "Гончаров", "Котов", "Громов", "Малышев", "Румянцев", "Галкин", "Скворцов", "Цветков",
            "Хабибуллин", "Гарипов", "Ким", "Цой", "Шевченко", "Бондаренко", "Коваленко", "Мельник",
            "Белый", "Садовский", "Рыжий"]
LATIN_MALE = ["Alexey", "Dmitry", "Sergey", "Andrey", "Mikhail", "Nikita", "Artem", "Pavel", "Egor", "Ilya",
              "Kirill", "Max", "Roman", "Oleg", "Denis", "Victor", "Alex", "Eugene", "George", "Yuri",
              "Ivan", "Anton", "Timur", "Gleb"]
LATIN_FEMALE = ["Anna", "Maria", "Elena", "Olga", "Tatiana", "Natalia", "Kate", "Irina", "Svetlana", "Julia",
                "Daria", "Alina", "Ksenia", "Polina", "Victoria", "Marina", "Sofia", "Veronika", "Alena",
                "Kristina", "Anastasia", "Eva"]
FOREIGN = [("John", "Miller"), ("Lukas", "Weber"), ("Emma", "Johnson"), ("Marco", "Rossi"),
           ("Sophie", "Martin"), ("Aziz", "Karimov")]
COMPANIES = ["Вектор", "Облако", "AI Lab", "Финтех Плюс", "Студия 42", "Пиксель", "Digital Bureau",
             "Гео-Сервис", "Северный ветер", "DataFlow", "Лаборатория роста", "Мята", "Квант",
             "ТехноПарк Заречинск", "Bright Media", "Сфера", "Кодекс", "Ореол", "Точка сборки", "Nord Soft"]
ROLES = ["CEO", "CTO", "HR", "продюсер", "маркетолог", "PM", "аналитик", "дизайнер", "основатель",
         "руководитель отдела продаж", "event-менеджер", "SMM", "head of growth", "frontend"]
ABOUTS = ["CTO @ {c}", "Продакт в финтехе. Пишу про метрики и людей", "Дизайнер 🎨 Заречинск",
          "Помогаю бизнесу расти | маркетинг | {c}", "Люблю горы и кофе ☕", "Event-менеджер. Делаю конференции",
          "Основатель {c}. Открыт к партнёрствам", "HR в {c}. Ищем разработчиков!", "Папа, бегун, инженер 🏃",
          "Пишу код и иногда тексты", "Руковожу продажами в {c}\nПишите по делу",
          "Консультирую по digital-стратегии.   Заречинск — Москва.",
          "Фотограф 📷 Свадьбы, портреты, мероприятия", "Аналитик данных. SQL, Python, кофе",
          "Здесь могла быть ваша реклама 😄", "Учусь, работаю, путешествую ✈️"]

# Conversation pieces by address form and side: (own, theirs).
CHAT = {
    "ты": (
        ["Привет! Как ты?", "Привет, как дела?", "Слушай, есть минутка?", "Ок, договорились 👍",
         "Давай завтра созвонимся", "Спс!", "Ага, поняла", "Скинь, пожалуйста, контакт",
         "С днём рождения! 🎉 Всего самого лучшего!", "Как сам?", "Норм, работаю потихоньку",
         "Сорри, замоталась, только увидела", "Ща гляну", "Супер, спасибо 🙏", "Го на кофе на неделе?",
         "Видела твой пост, огонь 🔥", "Ты в Заречинске сейчас?", "Созвонимся в четверг?",
         "Давай в пятницу после шести", "Угу", "Хаха 😂", "Спасибо, что выручил!", "Как прошёл запуск?",
         "Слушай, а у тебя остался контакт того дизайнера?", "Ок", "Давай!", "Обнимаю ❤️",
         "Поздравляю с новой работой! 🎉", "Ну что, как выходные?", "Напомни, пожалуйста, адрес"],
        ["Привет! Нормально, ты как?", "Да, давай", "Ок", "Угу", "Ща наберу", "Спасибо большое!",
         "😂😂😂", "👍", "Слушай, а ты не знаешь хорошего бухгалтера?", "Могу в пятницу после 18",
         "Как сам?", "Всё ок, на связи", "Ага, до встречи!", "Скинул на почту", "Отлично посидели, спасибо 🙂",
         "Норм", "Сорри, был на встрече", "Давай на следующей неделе, эта вся забита", "Спс 🙏",
         "Огонь 🔥", "Привет! Сто лет не виделись", "Запуск прошёл нормально, пару багов словили, но живём",
         "Да, держи: +7 900 000-00-00", "Ок, договорились", "Ахаха, узнаю себя", "Слушай, а это когда?",
         "Ага", "Я в отпуске до понедельника 🌴", "Супер!", "Спасибо за поздравление! ❤️"],
    ),
    "вы": (
        ["Добрый день! Удобно ли будет созвониться на этой неделе?", "Спасибо за ответ!",
         "Добрый вечер! Направляю материалы, о которых мы говорили.", "Подскажите, пожалуйста, актуален ли ещё вопрос?",
         "Хорошо, договорились.", "Благодарю, получила.", "Здравствуйте! Меня зовут Анна, мы знакомились на митапе.",
         "Добрый день! Пришлите, пожалуйста, реквизиты для договора.", "Спасибо, передам коллегам.",
         "Доброе утро! Напоминаю о встрече в 11:00.", "С уважением, Анна", "Отлично, спасибо за оперативность!",
         "Добрый день! Можно уточнить пару деталей по проекту?", "Извините за задержку с ответом.",
         "Поздравляю с праздником! Желаю успехов 🌷"],
        ["Добрый день, Анна! Да, удобно в среду после обеда.", "Здравствуйте! Спасибо, посмотрю и вернусь с ответом.",
         "Получил, спасибо.", "Да, актуально.", "Доброе утро! Да, буду.", "Благодарю!",
         "Добрый день! Реквизиты во вложении.", "Коллеги, добрый день! Подключаю к переписке Игоря.",
         "Здравствуйте, Анна! Спасибо за интерес к нашей компании.", "С уважением, Виктор Андреевич",
         "Хорошо, тогда до связи.", "Уточните, пожалуйста, формат встречи.", "Спасибо за поздравление! Взаимно 🙂",
         "Добрый вечер! Извините, сегодня не успеваю, давайте перенесём на завтра.", "Принято."],
    ),
}
LONG_OWN = [
    "Добрый день! Пишу по поводу нашего разговора на прошлой неделе. Мы собрали предложения по формату "
    "партнёрства: совместный воркшоп, упоминание в рассылке и стенд в холле. Если какой-то вариант вам "
    "ближе, давайте обсудим детали — могу прислать подробный план и примерные сроки. С уважением, Анна",
    "Слушай, тут такая история: мы запускаем новый проект и ищем людей, которые разбираются в аналитике "
    "и не боятся хаоса на старте. Я сразу вспомнила про тебя 🙂 Если интересно, давай созвонимся — "
    "расскажу подробнее, без обязательств. Если нет — может, посоветуешь кого-то?",
]
LONG_THEIRS = [
    "Добрый день, Анна! Спасибо за подробное письмо. Мы внимательно посмотрели предложение и в целом "
    "готовы двигаться дальше. Единственное — по срокам нам комфортнее перенести старт на начало следующего "
    "квартала: сейчас вся команда занята релизом. Если это возможно, пришлите, пожалуйста, обновлённый план, "
    "и я согласую его с руководством. С уважением, Виктор",
    "Привет! Слушай, долго думал над тем, что ты говорила в прошлый раз. Ты права: мы слишком долго "
    "тянули с переездом на новую систему, и теперь расплачиваемся. В общем, решили начинать в январе. "
    "Если будет время, посмотри, пожалуйста, наш план — там пара мест, где я сомневаюсь, особенно с "
    "миграцией данных и обучением команды. Буду очень благодарен 🙏",
    "Здравствуйте! Меня зовут Игорь, я руководитель отдела маркетинга в компании «Квант». Мы давно "
    "следим за вашими мероприятиями и хотели бы обсудить возможное сотрудничество: у нас есть опыт "
    "проведения митапов на 200+ человек, своя площадка в центре Заречинска и аудитория разработчиков. "
    "Будем рады созвониться в удобное для вас время.",
]

INVITES = {
    "ты": ["Привет! В марте снова делаем Korvens в Заречинске — приходи, будет классно 🙂",
           "Привет! Зову тебя на Korvens {y}, 14–15 марта. Программа огонь 🔥",
           "Слушай, ты же придёшь на Korvens в этом году? Регистрация уже открыта"],
    "вы": ["Добрый день! Приглашаю вас на конференцию Korvens {y} в Заречинске. Будем рады видеть!",
           "Здравствуйте! 14–15 марта пройдёт Korvens {y}. Хотим пригласить вас в числе особых гостей.",
           "Добрый день! Открыта регистрация на Korvens {y} — приглашаем вас и вашу команду."],
}
# Replies to an invitation, by the kind of reaction they show.
REPLIES = {
    "далеко": ["Спасибо! Но мне далеко ехать, я не в Заречинске 😔", "Благодарю, но мы из другого города, вряд ли получится."],
    "занят": ["Ох, в эти даты я в отпуске", "К сожалению, в этот период у нас своё мероприятие."],
    "передаст": ["Передам коллегам, им точно будет интересно!", "Спасибо, скину нашему маркетологу."],
    "спикер": ["О, а можно в спикеры? Хочу выступить про наш кейс", "Можем рассказать про наш опыт внедрения, если актуально."],
    "был": ["Был у вас в прошлом году, лучшая конфа!", "Была у вас в прошлом году, очень понравилось 🙂"],
    "отказ": ["Не актуально, спасибо", "Нет, спасибо, нам это не интересно."],
    "спросил": ["А сколько стоит участие?", "Пришлите, пожалуйста, программу", "Скинь ссылку на регистрацию"],
    "подумает": ["Подумаю, отвечу позже", "Посмотрю расписание и вернусь"],
    "придёт": ["Приду! Уже взял билет 🎉", "Планирую быть, спасибо!"],
    "": ["Спасибо!", "👍", "Спасибо за приглашение 🙂"],
}

GROUP_TALK = ["Всем привет!", "Коллеги, напоминаю: завтра встреча в 10:00", "Кто-нибудь знает хорошего юриста?",
              "Спасибо всем, кто пришёл вчера 🙌", "Скиньте, пожалуйста, запись", "+1", "Поддерживаю",
              "Ссылка на документ: https://docs.example/abc", "А во сколько начало?", "👍", "Я опоздаю минут на 10",
              "Ищем frontend-разработчика в команду, пишите в личку", "Доброе утро ☀️", "Ахах 😂",
              "Кто в субботу на пробежку?", "Вакансия: продакт-менеджер, удалёнка, вилка в описании"]
# What people say about the event in groups: what the global search finds.
EVENT_TALK = ["Кто едет на Korvens в этом году?", "Я был на Korvens в прошлом году, лучшая конфа",
              "На корвэнс в этот раз не поеду, буду занят", "Передам нашему HR про Korvens, им будет интересно",
              "Мне далеко ехать, но на Korvens стоит", "Velmorfest в этом году тоже крутой был",
              "Хочу выступить на Korvens с докладом про найм, кто знает, как подать заявку?",
              "А программа Korvens уже есть?", "Купил билет на Korvens 🎉"]
FAMILY_TALK = ["Купите хлеба по дороге", "Мам, я буду поздно", "С днём рождения, бабуля! ❤️", "Кто заберёт кота?",
               "Фото с дачи 🌻", "Ок", "Все дома?", "Пирог получился 😋"]
CHANNEL_POSTS = ["Открыли приём заявок на доклады. Дедлайн — 1 февраля.",
                 "Подборка из пяти книг о продуктовом мышлении — сохраняйте 📚",
                 "Сегодня в 19:00 — прямой эфир о найме в IT. Ссылка будет за 10 минут до начала.",
                 "**Korvens {y}** — регистрация открыта! https://korvens.example/{y} https://t.me/conf_news",
                 "Что почитать на выходных: три статьи о росте продукта без рекламы.",
                 "Итоги года: рассказываем, что получилось, а что нет. Длинный пост, но честный.",
                 "В Заречинске открылся новый коворкинг на Речной, 12. Первый день — бесплатно.",
                 "Опрос: сколько часов в неделю вы тратите на созвоны?", "Вакансия недели: Data Engineer, гибрид"]

CYRILLIC_TO_LATIN = dict(zip("абвгдеёжзийклмнопрстуфхцчшщъыьэюя",
                             ["a", "b", "v", "g", "d", "e", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o",
                              "p", "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "", "y", "", "e",
                              "yu", "ya"]))


def latin(text):
    return "".join(CYRILLIC_TO_LATIN.get(c, c) for c in text.lower())


def female_surname(surname):
    if surname.endswith(("ов", "ев", "ёв", "ин", "ын")):
        return surname + "а"
    if surname.endswith("ий"):
        return surname[:-2] + "ая"
    if surname.endswith("ый"):
        return surname[:-2] + "ая"
    return surname


def iso(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def counted_back(node):
    """The scenario with every "date" written as days back from the day of loading and a UTC time of day."""
    if isinstance(node, list):
        return [counted_back(item) for item in node]
    if not isinstance(node, dict):
        return node
    rewritten = {}
    for key, value in node.items():
        if key == "date":
            moment = datetime.strptime(value, "%Y-%m-%dT%H:%M:%SZ")
            time_of_day = moment.strftime("%H:%M" if moment.second == 0 else "%H:%M:%S")
            value = f"-{(AGES_ON - moment.date()).days}d {time_of_day}"
        rewritten[key] = counted_back(value)
    return rewritten


class Maker:
    def __init__(self):
        self.rng = random.Random(SEED)
        self.next_user = 500101000
        self.next_group = 4000600
        self.next_channel = 1000500700
        self.usernames = set(PEERS)
        self.people = []  # ids of people, for group members

    def user_id(self):
        self.next_user += self.rng.randint(1, 997)
        return self.next_user

    def group_id(self):
        self.next_group += self.rng.randint(1, 40)
        return -self.next_group

    def channel_id(self):
        self.next_channel += self.rng.randint(1, 400)
        return -1000000000000 - self.next_channel

    def username(self, *parts):
        words = [latin(p).replace("-", "") for p in parts if p]
        words = ["".join(c for c in w if c.isascii() and c.isalnum()) for w in words]
        words = [w for w in words if w]
        if not words:
            return ""
        form = self.rng.choice(["{a}_{b}", "{a}{b}", "{a0}{b}", "{b}_{a}", "{a}_{b}{n}", "{a}{n}"])
        a, b = words[0], words[-1] if len(words) > 1 else ""
        name = form.format(a=a, b=b, a0=a[0], n=self.rng.randint(1, 99)).strip("_")
        if not name or not name[0].isalpha():
            name = "u" + name
        while len(name) < 5 or name in self.usernames:
            name += str(self.rng.randint(0, 9))
        self.usernames.add(name)
        return name[:32]

    def last_date(self):
        # Many dialogs are alive this year; the rest spread over the two before.
        year = self.rng.choices([2026, 2025, 2024], weights=[60, 25, 15])[0]
        start = max(datetime(year, 1, 1, tzinfo=timezone.utc), OLDEST + timedelta(days=40))
        end = min(datetime(year + 1, 1, 1, tzinfo=timezone.utc), NOW)
        moment = start + timedelta(seconds=self.rng.randint(0, int((end - start).total_seconds())))
        return moment.replace(hour=self.rng.randint(6, 19), second=self.rng.randint(0, 59))

    def threads(self, newest, count, address, long_ok):
        """Messages (out, time, text), newest first, in bursts of talk going back in time."""
        own, theirs = CHAT[address]
        messages = []
        moment = newest
        while len(messages) < count and moment > OLDEST:
            burst = []
            out = self.rng.random() < 0.5
            for _ in range(self.rng.randint(1, 6)):
                if long_ok and self.rng.random() < 0.04:
                    text = self.rng.choice(LONG_OWN if out else LONG_THEIRS)
                elif self.rng.random() < 0.05:
                    text = ""  # a photo or a sticker
                else:
                    text = self.rng.choice(own if out else theirs)
                burst.append((out, text))
                out = not out if self.rng.random() < 0.75 else out
            for out, text in reversed(burst):
                messages.append((out, moment, text))
                moment -= timedelta(minutes=self.rng.randint(1, 120), seconds=self.rng.randint(0, 59))
            # People write in the daytime.
            moment -= timedelta(days=self.rng.randint(1, 90))
            moment = moment.replace(hour=self.rng.randint(6, 19), minute=self.rng.randint(0, 59))
        return [m for m in messages[:count] if m[1] > OLDEST]

    def invitation(self, address, reaction, when):
        """An own invitation and the reply, oldest first."""
        year = when.year + 1 if when.month >= 9 else when.year
        own = [(True, when, self.rng.choice(INVITES[address]).format(y=year))]
        reply_at = when + timedelta(minutes=self.rng.randint(3, 600))
        own.append((False, reply_at, self.rng.choice(REPLIES[reaction])))
        if self.rng.random() < 0.4:
            own.append((True, reply_at + timedelta(minutes=self.rng.randint(1, 30)),
                        "Спасибо! 🙂" if address == "ты" else "Спасибо за ответ!"))
        return own

    def person_title(self):
        """first_name, last_name, the parts a username is made of, the address form."""
        roll = self.rng.random()
        male = self.rng.random() < 0.5
        first = self.rng.choice(MALE if male else FEMALE)
        surname = self.rng.choice(SURNAMES)
        last = surname if male else female_surname(surname)
        address = "ты" if self.rng.random() < 0.6 else "вы"
        if roll < 0.38:
            return first, last, (first, last), address
        if roll < 0.46:
            return first, "", (first,), address
        if roll < 0.64:
            lat_first = self.rng.choice(LATIN_MALE if male else LATIN_FEMALE)
            lat_last = latin(last).capitalize()
            return lat_first, lat_last, (lat_first, lat_last), address
        if roll < 0.73:
            company = self.rng.choice(COMPANIES)
            framed = f"[{company}]" if self.rng.random() < 0.6 else f"({company})"
            return first, f"{last} {framed}", (first, last), "вы"
        if roll < 0.81:
            role = self.rng.choice(ROLES)
            company = self.rng.choice(COMPANIES) if self.rng.random() < 0.5 else ""
            return first, f"{last} | {role} {company}".strip(), (first, last), "вы"
        if roll < 0.89:
            nick = self.rng.choice(SHORT)
            tail = self.rng.choice(["", "", "🌸", "🚀", "☕", surname])
            return nick, tail, (nick, surname), "ты"
        if roll < 0.91:
            lat_first = self.rng.choice(LATIN_MALE if male else LATIN_FEMALE)
            return "Dr.", f"{lat_first} {latin(last).capitalize()}", (lat_first, last), "вы"
        if roll < 0.94:
            foreign_first, foreign_last = self.rng.choice(FOREIGN)
            return foreign_first, foreign_last, (foreign_first, foreign_last), "вы"
        if roll < 0.97:
            company = self.rng.choice(COMPANIES)
            name = self.rng.choice(["Digital Agency {c}", "Студия {c}", "{c} Support", "Отдел продаж {c}"])
            return name.format(c=company), "", (company, "team"), "вы"
        return first.upper(), last.upper(), (first, last), address

    def person(self, dialog_id=None, title=None, username=None, address=None, reaction=None,
               invited=None, count=None, about=None):
        """A person with talk; reaction and invited (a moment) add an invitation exchange."""
        if title is None:
            first, last, parts, address = self.person_title()
            has_username = self.rng.random() < 0.8
            username = self.username(*parts) if has_username else ""
        else:
            first, last = title
        dialog = {"id": dialog_id or self.user_id(), "kind": "user", "first_name": first}
        if last:
            dialog["last_name"] = last
        if username:
            dialog["username"] = username
        if about is None and self.rng.random() < 0.4:
            about = self.rng.choice(ABOUTS).format(c=self.rng.choice(COMPANIES))
        if count is None:
            count = self.rng.choices([self.rng.randint(1, 3), self.rng.randint(4, 10), self.rng.randint(11, 20),
                                      self.rng.randint(21, 40)], weights=[15, 35, 30, 20])[0]
        if reaction is None and invited is None and self.rng.random() < 0.25:
            reaction = self.rng.choice(list(REPLIES))
        if reaction is not None and invited is None:
            invited = self.rng.choice([datetime(2025, 1, 20, tzinfo=timezone.utc),
                                       datetime(2024, 1, 25, tzinfo=timezone.utc),
                                       datetime(2026, 1, 28, tzinfo=timezone.utc)])
            invited += timedelta(days=self.rng.randint(0, 25), hours=self.rng.randint(8, 20),
                                 minutes=self.rng.randint(0, 59))
        newest = self.last_date()
        exchange = self.invitation(address, reaction or "", invited) if invited else []
        if exchange and exchange[-1][1] > newest:
            newest = exchange[-1][1] + timedelta(days=self.rng.randint(0, 20))
            newest = min(newest, NOW)
        talk = self.threads(newest, min(count, 40 - len(exchange)), address, long_ok=True)
        messages = sorted(talk + [m for m in exchange if m[1] <= NOW], key=lambda m: m[1], reverse=True)
        self.fill(dialog, messages, own_in_group=False)
        if about:
            dialog["about"] = about
        self.people.append(dialog["id"])
        return dialog

    def scripted(self, dialog_id, title, username, talk):
        """A person whose talk is written out: (own?, days ago, hour, text), oldest first."""
        first, last = title
        dialog = {"id": dialog_id, "kind": "user", "first_name": first, "last_name": last, "username": username}
        messages = [(out, days_ago(days, hour), text) for out, days, hour, text in reversed(talk)]
        self.fill(dialog, messages, own_in_group=False)
        self.people.append(dialog_id)
        return dialog

    def fill(self, dialog, messages, own_in_group):
        """Sets date, unread and history from (out, time, text) or (out, time, text, sender), newest first."""
        if not messages:
            return
        dialog["date"] = iso(messages[0][1])
        waiting = 0
        for message in messages:
            if message[0]:
                break
            waiting += 1
        if waiting and self.rng.random() < 0.35:
            dialog["unread"] = self.rng.randint(1, waiting)
        history = []
        for message in messages:
            out, moment, text = message[:3]
            entry = {}
            if out:
                entry["out"] = True
            entry["date"] = iso(moment)
            entry["text"] = text
            if own_in_group and not out:
                entry["sender"] = message[3]
            history.append(entry)
        dialog["history"] = history

    def group_messages(self, newest, count, talk, members, event_share):
        messages = []
        moment = newest
        while len(messages) < count and moment > OLDEST:
            out = self.rng.random() < 0.12
            text = self.rng.choice(EVENT_TALK if not out and self.rng.random() < event_share else talk)
            messages.append((out, moment, text, self.rng.choice(members)))
            moment -= timedelta(minutes=self.rng.randint(2, 60 * 24 * 6))
        return messages

    def group(self, kind, title, username="", about="", count=None, talk=GROUP_TALK, dialog_id=None,
              newest=None, event_share=0.03, **flags):
        dialog_id = dialog_id or (self.group_id() if kind == "group" else self.channel_id())
        dialog = {"id": dialog_id, "kind": kind, "title": title}
        if username:
            dialog["username"] = username
        dialog.update({k: v for k, v in flags.items() if v})
        count = self.rng.randint(5, 40) if count is None else count
        newest = newest or self.last_date()
        if kind == "channel":
            messages = []
            moment = newest
            for _ in range(count):
                post = self.rng.choice(CHANNEL_POSTS)
                messages.append((False, moment, post.format(y=moment.year + 1 if moment.month >= 4 else moment.year)))
                moment -= timedelta(days=self.rng.randint(1, 20), hours=self.rng.randint(0, 23))
                if moment < OLDEST:
                    break
            self.fill(dialog, messages, own_in_group=False)
            if self.rng.random() < 0.5 and messages:
                dialog["unread"] = self.rng.randint(5, 400)
        else:
            # Members are people of the account, and some strangers it has no dialog with.
            strangers = [self.user_id() for _ in range(4)]
            members = self.rng.sample(self.people, min(8, len(self.people))) + strangers
            self.fill(dialog, self.group_messages(newest, count, talk, members, event_share), own_in_group=True)
            if "date" in dialog and self.rng.random() < 0.5:
                dialog["unread"] = self.rng.randint(1, 150)
        if about:
            dialog["about"] = about
        return dialog


def days_ago(days, hour, minute=0):
    """A moment counted back from the day the demo is opened."""
    return datetime(AGES_ON.year, AGES_ON.month, AGES_ON.day, hour, minute, tzinfo=timezone.utc) - timedelta(days=days)


# Conversations the personal opening has rules for: (own?, days ago, hour, text), oldest first.
OPENING_CASES = [
    # Her last message asks for something and got no answer: the letter apologises for it.
    (500100308, ("Ксения", "Белова"), "ksenia_belova", [
        (True, 75, 11, "Ксения, добрый день! Как прошёл запуск нового сайта?"),
        (False, 75, 12, "Добрый день! Отлично, спасибо, трафик уже вырос"),
        (True, 74, 9, "Здорово, поздравляю!"),
        (False, 12, 16, "Подскажите, пожалуйста, хорошего подрядчика по аналитике? Нам срочно нужен человек на проект."),
    ]),
    # Invited to this very event a month ago: the run leaves him out.
    (500100309, ("Глеб", "Носов"), "gleb_nosov", [
        (False, 90, 10, "Спасибо за контакт дизайнера, всё получилось"),
        (True, 30, 0, "Глеб, добрый день! Зову вас на Velmorfest — 28 августа в Заречинске, про ИИ в digital."),
        (False, 30, 1, "Спасибо, посмотрю программу"),
    ]),
    # Invited to the same event 200 days ago, past the window: invited again, and told so.
    (500100310, ("Алина", "Кравец"), "alina_kravets", [
        (True, 200, 10, "Алина, добрый день! Приглашаю вас на Velmorfest в Заречинске — будет про ИИ в агентствах."),
        (False, 200, 13, "Спасибо, посмотрю программу"),
    ]),
    # A formal contact with a real conversation fourteen months ago.
    (500100311, ("Виктор", "Лебедев"), "viktor_lebedev", [
        (False, 430, 10, "Добрый день! Нам нужна интеграция склада с CRM, сможете оценить?"),
        (True, 430, 11, "Добрый день! Да, пришлите описание процессов"),
        (False, 429, 9, "Отправил на почту, посмотрите"),
        (True, 429, 15, "Получил, вернусь с оценкой до пятницы"),
        (False, 426, 12, "Оценку получили, всё устраивает, стартуем"),
        (True, 426, 13, "Отлично, тогда созвонимся в понедельник"),
    ]),
    # An informal chat where he asked how things are: on "ты" the letter asks back.
    (500100312, ("Стас", "Егоров"), "stas_egorov", [
        (False, 40, 19, "Привет! Как сам? Давно не виделись"),
        (True, 40, 20, "Привет! Всё отлично, работы много 🙂"),
        (False, 39, 9, "Понимаю) у нас тоже завал"),
        (True, 39, 10, "Надо бы пересечься как-нибудь"),
        (False, 15, 18, "Видел твой пост про нейросети, огонь"),
        (True, 15, 19, "Спасибо! Рад, что зашло"),
    ]),
]


# What the owner does in some of the event's chats, so each draft safeguard can be tried: a
# draft of the owner's own that a run must leave alone, and what the owner then does with the
# draft a run lays (the inventory on the «Черновики» page shows it).
OWNER_DRAFTS = {
    500100302: {"draft": "Мария, добрый день! Договор пришлю завтра, только уточню сумму с бухгалтерией."},
    500100301: {"then": "edits"},
    500100303: {"then": "sends"},
    500100304: {"then": "clears"},
}


def demo_people(m):
    """The people of the demo spreadsheet, with what the runs can find in their talk."""
    when = datetime(2025, 2, 3, 10, 15, tzinfo=timezone.utc)
    recent = datetime(2026, 11, 12, 9, 40, tzinfo=timezone.utc)
    return [
        m.person(500100301, ("Иван", "Петров"), "ivan_petrov", "ты", "был", when, 24, "CTO в ООО «Вектор»"),
        m.person(500100302, ("Мария", "Соколова"), "maria_sokolova", "вы", "спросил", when + timedelta(days=2), 12,
                 "CEO Digital Bureau. Казань"),
        m.person(500100303, ("Oleg", "Smirnov"), "oleg_smirnov", "ты", "далеко", when + timedelta(days=1), 18, ""),
        m.person(500100304, ("Светлана", "Орлова | Product lead"), "svetlana_orlova", "вы", "спикер",
                 when + timedelta(days=4), 9, "Product lead в «Облаке»"),
        m.person(500100305, ("Дмитрий", "Ким [AI Lab]"), "dmitry_kim", "ты", None, None, 6, "ML engineer 🤖"),
        m.person(500100306, ("Елена", "Власова"), "elena_vlasova", "вы", "передаст", when + timedelta(days=3), 15, ""),
        m.person(500100307, ("Павел", "Зуев"), "pavel_zuev", "вы", "подумает", recent, 10, "CEO Финтех Плюс"),
    ] + [m.scripted(dialog_id, title, username, talk) for dialog_id, title, username, talk in OPENING_CASES]


def build():
    m = Maker()
    dialogs = demo_people(m)
    for dialog in dialogs:
        dialog.update(OWNER_DRAFTS.get(dialog["id"], {}))
    named = len(dialogs)
    for _ in range(TALKING_PEOPLE - len(dialogs)):
        dialogs.append(m.person())

    # A few whose peer the session's cache has lost.
    lost = m.rng.sample(dialogs[named:], 14)
    for dialog in lost:
        dialog["cached"] = False

    # Messages that are all photos: nothing to read in them.
    for dialog in m.rng.sample(dialogs[named:], 2):
        for entry in dialog.get("history", []):
            entry["text"] = ""

    self_dialog = {"id": ACCOUNT["id"], "kind": "user", "first_name": ACCOUNT["first_name"],
                   "last_name": ACCOUNT["last_name"], "username": ACCOUNT["username"]}
    m.fill(self_dialog, [(True, NOW - timedelta(days=d, hours=3), t) for d, t in
                         [(1, "Купить подарок Маше 🎁"), (9, "Идеи для доклада: метрики вовлечённости"),
                          (40, "https://korvens.example/2027 — проверить текст")]], own_in_group=False)
    dialogs.append(self_dialog)

    service = {"id": 777000, "kind": "user", "first_name": "Telegram"}
    m.fill(service, [(False, NOW - timedelta(days=d), t) for d, t in
                     [(3, "Код для входа в Telegram: 12345. Никому не давайте этот код."),
                      (200, "Новый вход в аккаунт с устройства Marlinde Demo.")]], own_in_group=False)
    dialogs.append(service)

    bots = [("BotFather", "BotFather"), ("Погода в Заречинске", "zarechinsk_weather_bot"),
            ("Такси помощник", "taxi_helper_bot"), ("Korvens — регистрация", "korvens_reg_bot"),
            ("Напоминалка", "remind_me_demo_bot"), ("Доставка еды", "food_delivery_demo_bot")]
    bot_dialogs = []
    for name, username in bots[:BOTS]:
        bot = {"id": m.user_id(), "kind": "user", "first_name": name, "username": username, "bot": True}
        m.fill(bot, [(m.rng.random() < 0.5, m.last_date(), t) for t in ["/start"]], own_in_group=False)
        bot_dialogs.append(bot)
    dialogs += bot_dialogs

    scam = {"id": m.user_id(), "kind": "user", "first_name": "Служба безопасности банка", "scam": True}
    m.fill(scam, [(False, datetime(2026, 6, 2, 11, 5, tzinfo=timezone.utc),
                   "Здравствуйте! По вашей карте зафиксирована подозрительная операция. Назовите код из СМС.")],
           own_in_group=False)
    fake = {"id": m.user_id(), "kind": "user", "first_name": "Telegram Support", "username": "tg_support_official_real",
            "fake": True}
    m.fill(fake, [(False, datetime(2025, 9, 14, 8, 0, tzinfo=timezone.utc), "Вы выиграли Telegram Premium! 🎁")],
           own_in_group=False)
    dialogs += [scam, fake]

    for i in range(DELETED):
        gone = {"id": m.user_id(), "kind": "user", "deleted": True}
        if i % 2 == 0:
            m.fill(gone, m.threads(m.last_date(), m.rng.randint(2, 8), "ты", long_ok=False), own_in_group=False)
        dialogs.append(gone)
    for _ in range(NAMELESS):
        nameless = {"id": m.user_id(), "kind": "user", "first_name": ""}
        m.fill(nameless, m.threads(m.last_date(), m.rng.randint(1, 4), "вы", long_ok=False), own_in_group=False)
        dialogs.append(nameless)

    spammer = {"id": m.user_id(), "kind": "user", "first_name": "Заработок в крипте 💰", "username": "crypto_profit_daily"}
    m.fill(spammer, [(False, datetime(2026, 4, 1, 9, 0, tzinfo=timezone.utc) - timedelta(days=d),
                      "Пассивный доход от 100 000 ₽ в месяц! Пиши + в ответ") for d in range(4)], own_in_group=False)
    ex = {"id": m.user_id(), "kind": "user", "first_name": "Геннадий", "last_name": "Навязчивый"}
    m.fill(ex, m.threads(datetime(2025, 5, 20, 21, 30, tzinfo=timezone.utc), 12, "вы", long_ok=True), own_in_group=False)
    dialogs += [spammer, ex]
    blocked = [spammer["id"], ex["id"]]

    for _ in range(EMPTY_PEOPLE):
        first, last, parts, _ = m.person_title()
        empty = {"id": m.user_id(), "kind": "user", "first_name": first}
        if last:
            empty["last_name"] = last
        if m.rng.random() < 0.7:
            empty["username"] = m.username(*parts)
        dialogs.append(empty)

    groups = [m.group("group", "Команда Korvens", dialog_id=PEERS["conf_team"]["id"], count=40,
                      newest=NOW - timedelta(hours=5), event_share=0.2)]
    basic = ["Семья ❤️", "Дача 🌻", "Выпускники 2010", "Соседи по подъезду", "Футбол по средам ⚽",
             "Свадьба Кати и Димы 💍", "Поход на Алтай 🏕", "Проект «Маяк»", "Бухгалтерия и Анна",
             "День рождения Оли 🎂", "Настолки по пятницам 🎲", "Родительский чат 3 «Б»"]
    for title in basic[:BASIC_GROUPS]:
        family = any(w in title for w in ("Семья", "Дача", "Родительский"))
        groups.append(m.group("group", title, talk=FAMILY_TALK if family else GROUP_TALK))

    # A basic group that moved to a supergroup, and the supergroup it became.
    moved = m.group("group", "Korvens 2024 — участники", migrated=True,
                    newest=datetime(2024, 4, 2, 16, 0, tzinfo=timezone.utc), count=25, event_share=0.3)
    successor = m.group("supergroup", "Korvens — участники", "korvens_people",
                        "Чат участников конференции Korvens. Без рекламы, пожалуйста 🙏", count=40,
                        newest=NOW - timedelta(days=2), event_share=0.3)
    closed = m.group("group", "Старый рабочий чат", deactivated=True,
                     newest=datetime(2024, 8, 30, 12, 0, tzinfo=timezone.utc), count=8)
    groups += [moved, successor, closed]

    supers = [("Заречинск IT", "zarechinsk_it", "Сообщество айтишников Заречинска. Вакансии — по пятницам."),
              ("Маркетологи Заречинска", "zrch_marketing", "Обсуждаем маркетинг, делимся кейсами"),
              ("Продакт-менеджеры", "pm_talks_demo", "Продуктовый чат: метрики, гипотезы, боль"),
              ("Дизайн-сообщество", "design_community_zr", "Дизайнеры интерфейсов и не только 🎨"),
              ("Стартапы Заречинска", "", "Фаундеры, инвесторы и сочувствующие"),
              ("Frontend Заречинск", "frontend_zr", ""), ("HR-клуб", "hr_club_demo", "Для тех, кто нанимает"),
              ("Ивент-индустрия", "event_industry_chat", "Организаторы мероприятий: площадки, подрядчики, опыт"),
              ("ЖК «Северный» — жильцы", "", "Чат жильцов. Правила в закрепе"),
              ("Бег по утрам 🏃", "run_morning_zr", ""), ("Книжный клуб 📚", "", "Читаем одну книгу в месяц"),
              ("AI & ML Заречинск", "ai_ml_zr", "Машинное обучение, статьи, митапы"),
              ("Аналитики данных", "data_analysts_demo", ""), ("Фриланс и удалёнка", "", ""),
              ("Venture Club", "venture_club_demo", "Инвестиции в ранние стадии"),
              ("Копирайтеры", "", "Тексты, редактура, заказы"), ("QA-чат", "qa_chat_zr", ""),
              ("Бизнес-завтраки", "biz_breakfast", "Встречи предпринимателей по четвергам"),
              ("Английский клуб", "", "Speaking club every Sunday"), ("Мамы в IT", "moms_in_it_demo", "")]
    for title, username, about in supers[:SUPERGROUPS]:
        groups.append(m.group("supergroup", title, username, about))

    channels = [m.group("channel", "Korvens — новости", "conf_news",
                        "Официальный канал конференции Korvens. Заречинск, март.",
                        dialog_id=PEERS["conf_news"]["id"], count=30, newest=NOW - timedelta(days=1), creator=True)]
    channel_names = [("Заречинск сегодня", "zarechinsk_today", "Новости города"),
                     ("Продуктовый дайджест", "product_digest_demo", "Лучшее о продуктах за неделю"),
                     ("Маркетинг без воды", "marketing_no_water", ""),
                     ("Дизайн каждый день", "design_daily_demo", "Один референс в день"),
                     ("IT-вакансии Заречинска", "it_jobs_zr", "Вакансии и стажировки"),
                     ("Записки основателя", "founder_notes_demo", "Личный канал о стартапе"),
                     ("Код и кофе", "code_and_coffee", ""), ("Venture Digest", "venture_digest_demo", ""),
                     ("Новости ИИ", "ai_news_demo", "Коротко о главном в ИИ"),
                     ("Ивенты Заречинска", "events_zr", "Афиша деловых мероприятий"),
                     ("Финансы просто", "", ""), ("Английский за 5 минут", "english_5min", ""),
                     ("Удалёнка", "remote_jobs_demo", ""), ("Кейсы SMM", "smm_cases_demo", ""),
                     ("Психология в работе", "", "Про выгорание и границы"),
                     ("Velmorfest", "velmorfest_news", "Фестиваль Velmorfest: новости"),
                     ("Аналитика для всех", "analytics_for_all", ""), ("Книги недели", "", ""),
                     ("Стартап-новости", "startup_news_demo", ""), ("Бесплатные вебинары", "free_webinars_demo", "")]
    for title, username, about in channel_names[:CHANNELS]:
        channels.append(m.group("channel", title, username, about))
    spam_channel = channels[-1]
    dialogs += groups + channels

    # Listing order: the newest last message first; dialogs without any stand where they were made.
    dated = sorted((d for d in dialogs if "date" in d), key=lambda d: d["date"], reverse=True)
    for empty in (d for d in dialogs if "date" not in d):
        dated.insert(m.rng.randint(0, len(dated)), empty)

    return {
        "account": ACCOUNT,
        "login": LOGIN,
        "reachable": True,
        "peers": PEERS,
        "dialogs": dated,
        "folders": demo_folders(dialogs[:named], groups, channels, bot_dialogs[1],
                                saved=self_dialog),
        "blocked": blocked + [spam_channel["id"]],
        "search": search_index(dated),
        "errors": [],
    }


def demo_folders(people, groups, channels, bot, saved):
    """Three chat folders: the event's own chats, a folder partly made by a condition, and one made
    by a condition only. What a draft can't go to is there too: a bot, the saved messages and a
    channel the account only reads."""
    def by_title(chats, title):
        return next(chat["id"] for chat in chats if chat["title"] == title)

    event = {
        "title": "Korvens 🎤",
        "pinned": [PEERS["conf_team"]["id"], PEERS["conf_news"]["id"]],
        "included": [person["id"] for person in people[:7]]
                    + [by_title(groups, "Korvens — участники"), by_title(channels, "Новости ИИ"),
                       bot["id"], saved["id"]],
    }
    work = {
        "title": "Работа",
        "included": [person["id"] for person in people[7:]] + [by_title(groups, "Заречинск IT")],
        "contacts": True,
    }
    news = {"title": "Каналы", "broadcasts": True}
    return [event, work, news]


def search_index(dialogs):
    """What a global search finds for each event word: every message that holds it, newest first."""
    index = {}
    for word in EVENT_WORDS:
        found = []
        for dialog in dialogs:
            for entry in dialog.get("history", []):
                if word not in entry["text"].lower():
                    continue
                out = entry.get("out", False)
                if out:
                    sender = ACCOUNT["id"]
                elif dialog["kind"] in ("user", "channel"):
                    sender = dialog["id"]
                else:
                    sender = entry["sender"]
                hit = {"sender": sender}
                if out:
                    hit["out"] = True
                hit["date"] = entry["date"]
                hit["text"] = entry["text"]
                found.append(hit)
        found.sort(key=lambda hit: hit["date"], reverse=True)
        if found:
            index[word] = found
    return index


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "assets/demo/scenario.json"
    with open(target, "w", encoding="utf-8") as out:
        json.dump(counted_back(build()), out, ensure_ascii=False, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
